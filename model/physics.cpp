/*
 * Defines the one PhysicsShared instance, with its flags at their starting values.
 */
#include "model/physics.h"

PhysicsShared phys;

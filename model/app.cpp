/*
 * Defines the single AppState object that the header declares extern.
 */
#include "model/app.h"

AppState app;

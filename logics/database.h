// The link of the database logics to the embedded SQL server.
#pragma once

#include <cstdint>

// Closes the connection a DBQRY logic keeps in its value slots, if it has one open.
void CloseDbqryConnection(int32_t logic);

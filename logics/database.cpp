#include "logics/database.h"

// No server is linked yet, so no logic can hold an open connection.
void CloseDbqryConnection(int32_t logic) { (void)logic; }

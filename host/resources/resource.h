#pragma once
// Resource identifiers shared by the resource script and the code.

// The application icon, also the window class's icon.
#define IDI_APP_ICON 101

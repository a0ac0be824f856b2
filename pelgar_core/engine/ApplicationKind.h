#pragma once

// Whether the running application has a GUI. The engine code is shared with desktop
// tools; work that only the server does (deferred user deletion, making the server id)
// is skipped in a GUI application.
bool isGuiApplication();
bool isConsoleApplication();

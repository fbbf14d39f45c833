#pragma once

// Whether the program's display is seen through a remote session: a shell reached over SSH, an
// XRDP session, or an X display on another host. Animations slow down and drop their costlier
// effects there. Reads the environment each time; any thread may ask.
bool IsRemoteSession();

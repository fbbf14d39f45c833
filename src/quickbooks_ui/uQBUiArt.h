#pragma once

// The pictures of the QuickBooks link's screens (QBLOGO56, TVQBOPOINT, the links screen's icons), next to the UI kit's own
// under the same resource names. Call before loading one; main thread.
void InitQBScreensArt();

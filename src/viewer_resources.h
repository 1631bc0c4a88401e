#pragma once
// The pictures compiled into the viewer (":/images/...") live in a static
// library, so they must be registered explicitly before first use.
void initViewerResources();

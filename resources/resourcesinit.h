#pragma once

// Registers the compiled-in resources. The resources live in a static library, whose
// self-registering objects the linker would otherwise drop: call this once at start
// (the application and every test main that needs resources do).
void KestravoInitResources();

// Until the view draws, start-up succeeds without a device and a frame draws nothing.
#include "render/render.h"

int32_t InitDirect3D() { return 0; }
int32_t InitOnce() { return 1; }
int32_t AllocVolatileResources(int32_t) { return 1; }
void ReleaseVolatileResources() {}
void UploadRenderData() {}
void RenderFrame(int32_t) {}
void ShutdownResources() {}

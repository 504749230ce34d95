#pragma once

// libcurl's process-wide set-up. Call ensureCurlGlobalInit() before the first easy or multi handle
// is made; it is cheap after the first call and safe from any thread.
void ensureCurlGlobalInit();

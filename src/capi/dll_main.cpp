// SPDX-License-Identifier: ISC

#include <openssl/crypto.h>

#include <windows.h>

// A shared libcrypto frees a thread's error queue and caches as the thread
// ends; linked statically into this DLL, it is told so here, or each thread
// of the caller that checked a log would leave them behind.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_THREAD_DETACH)
        OPENSSL_thread_stop();
    return TRUE;
}

// The flash engine's C boundary: the ten functions the program calls and the
// callback blocks it hands over. The engine is a separate shared library
// ("flash"), linked at load time.
#ifndef ORVO4_FLASHTOOLAPI_H
#define ORVO4_FLASHTOOLAPI_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(FLASHTOOL_BUILDING_ENGINE)
#    define FLASHTOOL_API __declspec(dllexport)
#  else
#    define FLASHTOOL_API __declspec(dllimport)
#  endif
#  define FLASHTOOL_CALL __cdecl
#else
#  define FLASHTOOL_API __attribute__((visibility("default")))
#  define FLASHTOOL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* FLASHTOOL_SESSION;

// Size of the port-name buffer handed to flashtool_scan_device.
enum { FLASHTOOL_PORT_NAME_SIZE = 512 };

// Engine progress: user argument, percent, bytes transferred, info text (may be null).
typedef void(FLASHTOOL_CALL* flashtool_progress_cb)(void* user_arg, unsigned int progress,
                                                    unsigned long long data_xferd, const char* info);
// Stop query: called with the user argument of the block it came in, which
// tells the caller whose stop flag to read; non-zero means "stop now".
typedef unsigned char(FLASHTOOL_CALL* flashtool_stop_cb)(void* arg);
// Secure-link challenge: computes the answer to the device's challenge.
typedef int(FLASHTOOL_CALL* flashtool_sla_challenge_cb)(void* user_arg, const unsigned char* challenge_in,
                                                        unsigned int challenge_in_len,
                                                        unsigned char** challenge_out,
                                                        unsigned int* challenge_out_len);
// Secure-link challenge end: releases what the challenge function handed out.
typedef int(FLASHTOOL_CALL* flashtool_sla_challenge_end_cb)(void* user_arg, unsigned char* challenge_out);

// Seven pointer-sized words, in this order.
typedef struct CmdCallbackStruct {
    void* user_arg;
    flashtool_stop_cb stop;
    flashtool_progress_cb progress;
    flashtool_sla_challenge_cb sla_challenge;
    flashtool_sla_challenge_end_cb sla_challenge_end;
    void* reserved1; // always zero
    void* reserved2; // always zero
} CmdCallbackStruct;

typedef struct StopCallbackStruct {
    void* user_arg;
    flashtool_stop_cb stop;
} StopCallbackStruct;

// Checksum verification block: user argument, stop query, progress.
typedef struct ChksumCallbackStruct {
    void* user_arg;
    flashtool_stop_cb stop;
    flashtool_progress_cb progress;
} ChksumCallbackStruct;

// Status results: negative means failure; read the reason with
// flashtool_get_last_error_msg for the session.
FLASHTOOL_API int FLASHTOOL_CALL flashtool_startup(const char* options);
FLASHTOOL_API int FLASHTOOL_CALL flashtool_cleanup(void);
FLASHTOOL_API int FLASHTOOL_CALL flashtool_env_set_log(int level, const char* folder);
FLASHTOOL_API FLASHTOOL_SESSION FLASHTOOL_CALL flashtool_create_session(void);
FLASHTOOL_API int FLASHTOOL_CALL flashtool_destroy_session(FLASHTOOL_SESSION session);
FLASHTOOL_API int FLASHTOOL_CALL flashtool_scan_device(const char* port_clue, char* port_name,
                                                       unsigned int port_name_size, unsigned int timeout_ms,
                                                       StopCallbackStruct* stop);
FLASHTOOL_API int FLASHTOOL_CALL flashtool_connect_device(FLASHTOOL_SESSION session, const char* port_name,
                                                          const char* conn_options, const char* auth_file,
                                                          const char* cert_file, CmdCallbackStruct* callbacks);
FLASHTOOL_API int FLASHTOOL_CALL flashtool_enter_mode(FLASHTOOL_SESSION session, const char* mode,
                                                      const char* flash_xml, const char* runtime_xml,
                                                      CmdCallbackStruct* callbacks);
FLASHTOOL_API int FLASHTOOL_CALL flashtool_execute_command(FLASHTOOL_SESSION session, const char* cmd_xml,
                                                           CmdCallbackStruct* callbacks);
FLASHTOOL_API const char* FLASHTOOL_CALL flashtool_get_last_error_msg(FLASHTOOL_SESSION session);

#ifdef __cplusplus
}
#endif

#endif // ORVO4_FLASHTOOLAPI_H

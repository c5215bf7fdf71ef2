/* C interface of the Quillon core library, QuillonInterfacePY.
 *
 * Every entry point can be called as soon as the library is loaded; no initialisation call is
 * needed. Unless a function says otherwise, strings and arrays in results are allocated with
 * malloc and belong to the caller, who frees them with free().
 */
#ifndef QUILLON_INTERFACE_PY_H
#define QUILLON_INTERFACE_PY_H

#if defined(_WIN32)
#define QUILLON_API __declspec(dllexport)
#else
#define QUILLON_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Kept for callers written against earlier kits: both do nothing. Any thread. */
QUILLON_API void StartManager(void);
QUILLON_API void StopManager(void);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_INTERFACE_PY_H */

/*
 * The operation of libXformUtil for programs that load it at run time
 * (dlopen "libXformUtil.so", dlsym "XformUtility_transform"). C linkage.
 *
 * Texts are NUL-terminated byte strings, passed unchanged. The result text is
 * handed to the caller's append function, so the caller keeps its own buffer;
 * nothing of the caller's is kept after the call returns and nothing is
 * handed back that the caller must free. The call does not throw.
 *
 * Threads: it may be called from any thread, also while another call runs;
 * the library makes the calls one at a time. The append function is called on
 * the caller's thread, before the call returns.
 */
#ifndef XFORMUTILITY_BRIDGE_H
#define XFORMUTILITY_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /* Appends `length` bytes of result text (not NUL-terminated) to the caller's
     * buffer behind `context`. Must not throw. */
    typedef void (*XformUtilityAppend)(void* context, const char* text, size_t length);

    /* Applies the style sheet file (relative names from the working directory) to
     * the XML text, without parameters. 0: the whole result was handed to
     * `append`, in one call, unless it is empty. -1: failure (utility not
     * initialised, style sheet or text not parseable, transformation failed or
     * refused); `append` is not called.
     * `parameters` (a name, value, ..., NULL array, or NULL) is not read. A null
     * style sheet, text or append function gives -1. */
    int32_t XformUtility_transform(const char* styleSheetPath, const char* const* parameters,
                                   const char* xmlText, XformUtilityAppend append, void* context);

    typedef int32_t (*XformUtility_transform_fn)(const char*, const char* const*, const char*,
                                                 XformUtilityAppend, void*);

#ifdef __cplusplus
}
#endif

#endif

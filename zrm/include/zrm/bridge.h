/* The operations of libZRMInterface for the graphical program, which loads the library
 * by name at run time and binds each operation with dlsym under the names below.
 *
 * Ownership of texts:
 * - Every char* that an operation returns is a new NUL-terminated UTF-8 text that belongs
 *   to the caller, who releases it with ZRM_freeText (never free or delete). It is NULL
 *   only when no memory could be had.
 * - Texts passed in (a language code) are only read during the call.
 * - The request object's getter returns a copy of the attribute's text made with malloc
 *   (strdup will do), or NULL when the object holds no attribute of that name; the
 *   library releases the copy with free(). The library never keeps the request object,
 *   and holds no lock of its own while it calls the getter.
 *
 * Threads: every operation may be called from any thread, also while other threads run
 * any of them (the first call included: the library is created once). Tree and map reads,
 * queueing, the progress queries while enumerateAll runs, and abort, suspend and resume
 * while the status is polled all overlap safely. A request id that queue returned is in
 * the request map, and the reports of that request carry its key, before any later call
 * can read them; each report-map call hands out each event and result once.
 *
 * No operation reports an error or lets an exception out.
 */
#ifndef ZRM_BRIDGE_H
#define ZRM_BRIDGE_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /* Reads one named attribute of the graphical program's request object. */
    typedef char* (*ZRM_AttributeGetter)(void* context, const char* name);

    /* The graphical program's request object as the library sees it: the getter and the
     * context it is called with. The library reads "testKey", "deviceKey", "quickMode",
     * "runPasses" and "_Key", and never writes anything. */
    typedef struct ZRM_RequestObject
    {
        ZRM_AttributeGetter getAttribute;
        void* context;
    } ZRM_RequestObject;

    /* Creates the facade with this language (the language of every localized text from now
     * on); a later call changes nothing. */
    void ZRM_InterfaceManager_initialize(const char* language);
    /* Returns when the controller has enumerated every package. */
    void ZRM_InterfaceManager_enumerateAll(void);
    int ZRM_InterfaceManager_getEnumerationProgress(void);
    /* -1 before the device map was first built, then 0 to 100. */
    int ZRM_InterfaceManager_getDeviceCreationProgress(void);

    /* Tree documents: the XML declaration and a "tree" root, never empty text. */
    char* ZRM_InterfaceManager_getDeviceTestTree(void);
    char* ZRM_InterfaceManager_getTestDeviceTree(void);
    char* ZRM_InterfaceManager_getPackageTestDeviceTree(void);

    /* Map documents without XML declaration; the empty text for a map without objects. The
     * device, request and report maps are rebuilt at every call; each report-map call hands
     * out the events and results collected since the previous report-map rebuild. */
    char* ZRM_InterfaceManager_getPackageObjects(void);
    char* ZRM_InterfaceManager_getTestObjects(void);
    char* ZRM_InterfaceManager_getDeviceObjects(void);
    char* ZRM_InterfaceManager_getTestOnDeviceObjects(void);
    char* ZRM_InterfaceManager_getRequestObjects(void);
    char* ZRM_InterfaceManager_getReportObjects(void);

    /* Queues the test named by "testKey" on the device named by "deviceKey" with its
     * "quickMode" and "runPasses" (defaults "true" and "1" when absent). Returns the request
     * id, 0 when nothing was queued (a test, device or pair the library does not know is
     * never handed to the controller). */
    int ZRM_Request_queue(const ZRM_RequestObject* request);
    /* Abort, suspend or resume the request whose id is the object's "_Key" (decimal, no
     * leading zero). A key that is not the id of a request in the request map, a missing
     * key, a null object or getter: nothing happens and the controller is not called. */
    void ZRM_Request_abort(const ZRM_RequestObject* request);
    void ZRM_Request_suspend(const ZRM_RequestObject* request);
    void ZRM_Request_resume(const ZRM_RequestObject* request);

    /* True exactly when the process's effective user id is 0. */
    bool ZRM_User_hasAllRights(void);

    char* ZRM_SystemInterface_getMachineId(void);
    char* ZRM_SystemInterface_getOs(void);

    /* Releases a text that an operation above returned; NULL is ignored. */
    void ZRM_freeText(char* text);

/* Every operation above, for binding them all by name: X(name) once each. */
#define ZRM_BRIDGE_OPERATIONS(X)                                                                   \
    X(ZRM_InterfaceManager_initialize)                                                             \
    X(ZRM_InterfaceManager_enumerateAll)                                                           \
    X(ZRM_InterfaceManager_getEnumerationProgress)                                                 \
    X(ZRM_InterfaceManager_getDeviceCreationProgress)                                              \
    X(ZRM_InterfaceManager_getDeviceTestTree)                                                      \
    X(ZRM_InterfaceManager_getTestDeviceTree)                                                      \
    X(ZRM_InterfaceManager_getPackageTestDeviceTree)                                               \
    X(ZRM_InterfaceManager_getPackageObjects)                                                      \
    X(ZRM_InterfaceManager_getTestObjects)                                                         \
    X(ZRM_InterfaceManager_getDeviceObjects)                                                       \
    X(ZRM_InterfaceManager_getTestOnDeviceObjects)                                                 \
    X(ZRM_InterfaceManager_getRequestObjects)                                                      \
    X(ZRM_InterfaceManager_getReportObjects)                                                       \
    X(ZRM_Request_queue)                                                                           \
    X(ZRM_Request_abort)                                                                           \
    X(ZRM_Request_suspend)                                                                         \
    X(ZRM_Request_resume)                                                                          \
    X(ZRM_User_hasAllRights)                                                                       \
    X(ZRM_SystemInterface_getMachineId)                                                            \
    X(ZRM_SystemInterface_getOs)                                                                   \
    X(ZRM_freeText)

#ifdef __cplusplus
}
#endif

#endif

#ifndef CORVANE_ENGINE_ABI_H_
#define CORVANE_ENGINE_ABI_H_
/*
 * The C interface between the Windows host program and the application library
 * ("data\app.dll"). The library exports every function below under its plain C name; the host
 * loads the library at run time and resolves all of them, so either side can be rebuilt with
 * another compiler as long as this header stays the same.
 *
 * Threads: every function is called on the host's main thread, the one that runs the message
 * loop. Callbacks handed to the library are called on that thread too.
 *
 * Texts: paths are UTF-16 (wchar_t), absolute and NUL-terminated; names, channel names and the
 * entry point's arguments are UTF-8.
 */

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef CORVANE_ENGINE_EXPORTS
#define CORVANE_ENGINE_EXPORT __declspec(dllexport)
#else
#define CORVANE_ENGINE_EXPORT
#endif

typedef struct CorvaneViewControllerState *CorvaneViewControllerRef;
typedef struct CorvaneEngineState *CorvaneEngineRef;
typedef struct CorvaneViewState *CorvaneViewRef;
typedef struct CorvaneRegistrarState *CorvaneRegistrarRef;
typedef struct CorvaneReplyState *CorvaneReplyRef;

/* What the engine runs: its assets folder, its Unicode data file, the application library
 * itself, and the arguments handed to the application's entry point. */
typedef struct {
    size_t struct_size; /* sizeof(CorvaneProject): lets later versions add fields at the end */
    const wchar_t *assets_path;
    const wchar_t *unicode_data_path;
    const wchar_t *library_path;
    int argument_count;
    const char *const *arguments;
} CorvaneProject;

/* Called once, on the first frame the engine renders after the callback was set. */
typedef void (*CorvaneFrameCallback)(void *user_data);

/* A message that the application sent on a plug-in's channel. The handler answers every
 * message exactly once with CorvaneReplySend, now or later. */
typedef void (*CorvaneMessageHandler)(const uint8_t *message, size_t message_size, CorvaneReplyRef reply,
                                      void *user_data);

/* A view controller of `width` x `height` physical pixels running `project`; it owns one
 * engine and one view. NULL when the engine cannot start. The project is copied. */
CORVANE_ENGINE_EXPORT CorvaneViewControllerRef CorvaneViewControllerCreate(int width, int height,
                                                                           const CorvaneProject *project);
/* Stops the engine and destroys the view and its window. */
CORVANE_ENGINE_EXPORT void CorvaneViewControllerDestroy(CorvaneViewControllerRef controller);
/* The controller's engine and view; NULL when the controller has none. */
CORVANE_ENGINE_EXPORT CorvaneEngineRef CorvaneViewControllerGetEngine(CorvaneViewControllerRef controller);
CORVANE_ENGINE_EXPORT CorvaneViewRef CorvaneViewControllerGetView(CorvaneViewControllerRef controller);
/* Renders a new frame even when nothing changed. */
CORVANE_ENGINE_EXPORT void CorvaneViewControllerForceRedraw(CorvaneViewControllerRef controller);
/* Offers a message of the top-level window to the engine first. Answers TRUE when the engine
 * handled it, with the message's result in *result. */
CORVANE_ENGINE_EXPORT BOOL CorvaneViewControllerHandleTopLevelMessage(CorvaneViewControllerRef controller,
                                                                      HWND window, UINT message, WPARAM wparam,
                                                                      LPARAM lparam, LRESULT *result);

/* The view's native window: a child window that the host places in its client area. */
CORVANE_ENGINE_EXPORT HWND CorvaneViewGetWindow(CorvaneViewRef view);

/* The registrar of the plug-in named `plugin_name`. Valid while the engine runs. */
CORVANE_ENGINE_EXPORT CorvaneRegistrarRef CorvaneEngineGetRegistrarForPlugin(CorvaneEngineRef engine,
                                                                             const char *plugin_name);
CORVANE_ENGINE_EXPORT void CorvaneEngineSetNextFrameCallback(CorvaneEngineRef engine, CorvaneFrameCallback callback,
                                                             void *user_data);
/* The set of installed fonts changed. */
CORVANE_ENGINE_EXPORT void CorvaneEngineReloadSystemFonts(CorvaneEngineRef engine);

/* Sets the handler of messages on `channel`; a NULL handler removes it. */
CORVANE_ENGINE_EXPORT void CorvaneRegistrarSetMessageHandler(CorvaneRegistrarRef registrar, const char *channel,
                                                             CorvaneMessageHandler handler, void *user_data);
/* Answers a message; NULL data (size 0) answers that the channel does not implement it. */
CORVANE_ENGINE_EXPORT void CorvaneReplySend(CorvaneReplyRef reply, const uint8_t *data, size_t size);

/* The process's standard output and error were reopened (on a new console): the library
 * points its own output streams at them again. */
CORVANE_ENGINE_EXPORT void CorvaneResyncOutputStreams(void);

/* Every entry point, for code that resolves them by name. */
#define CORVANE_ENGINE_ENTRY_POINTS(X)                                                                                \
    X(CorvaneViewControllerCreate)                                                                                    \
    X(CorvaneViewControllerDestroy)                                                                                   \
    X(CorvaneViewControllerGetEngine)                                                                                 \
    X(CorvaneViewControllerGetView)                                                                                   \
    X(CorvaneViewControllerForceRedraw)                                                                               \
    X(CorvaneViewControllerHandleTopLevelMessage)                                                                     \
    X(CorvaneViewGetWindow)                                                                                           \
    X(CorvaneEngineGetRegistrarForPlugin)                                                                             \
    X(CorvaneEngineSetNextFrameCallback)                                                                              \
    X(CorvaneEngineReloadSystemFonts)                                                                                 \
    X(CorvaneRegistrarSetMessageHandler)                                                                              \
    X(CorvaneReplySend)                                                                                               \
    X(CorvaneResyncOutputStreams)

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_ENGINE_ABI_H_ */

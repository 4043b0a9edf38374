/* The interface between ZIP32J.DLL and its engine, ZIP32.DLL or IZIP32J.DLL (one engine built under
   both names). ZIP32J.DLL parses the command and shows the progress window; the engine collects the
   sources and writes the archive. Plain C, WINAPI, undecorated names; every text is UTF-8.

     int ZipEngineInterface(void)
         ZIP_ENGINE_INTERFACE. ZIP32J.DLL uses an engine only when this entry exists and returns the
         value it was built with (so an unrelated ZIP32.DLL on the search path is passed over).
     int ZipEngineRun(const ZipEngineJob* job, const ZipEngineCallbacks* host)
         Runs one job to its end on the calling thread (it may use more threads inside) and returns 0
         or an error code of archivers/common/errors.h. The callbacks may be called from any thread.
     int ZipEngineGetVersion(void)
         The engine's version, 100 times the version number. */
#ifndef TEBROKU_ZIP_ENGINE_API_H
#define TEBROKU_ZIP_ENGINE_API_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZIP_ENGINE_INTERFACE 2

typedef struct ZipEngineCallbacks {
  void* context;
  void(WINAPI* set_total)(void* context, unsigned long long bytes);
  void(WINAPI* set_current)(void* context, const char* name_utf8);
  int(WINAPI* advance)(void* context, unsigned long long bytes); /* 0: the user cancelled */
  int(WINAPI* cancelled)(void* context);                          /* non-zero: the user cancelled */
  void(WINAPI* set_file_count)(void* context, unsigned long long files);
  void(WINAPI* file_done)(void* context, const char* name_utf8);
} ZipEngineCallbacks;

typedef struct ZipEngineJob {
  unsigned int struct_size;    /* sizeof(ZipEngineJob) */
  const char* archive;         /* the archive's path */
  const char* base;            /* the base folder; entry names are relative to it */
  const char* const* sources;  /* relative to base: files, folders, wildcards (list files expanded) */
  unsigned int source_count;
  int level;                   /* 0 (store) .. 9 */
  int recurse;                 /* -r */
  int update;                  /* -u */
  const char* password;        /* NULL: no encryption */
  unsigned int threads;        /* 0: every core */
} ZipEngineJob;

typedef int(WINAPI* ZipEngineInterfaceFn)(void);
typedef int(WINAPI* ZipEngineRunFn)(const ZipEngineJob* job, const ZipEngineCallbacks* host);
typedef int(WINAPI* ZipEngineGetVersionFn)(void);

#ifdef __cplusplus
}
#endif

#endif

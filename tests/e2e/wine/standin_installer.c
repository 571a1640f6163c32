/* Stands in for the driver package installer in the drvsetup tests. It
   appends how it was started (its own path, its command line, its current
   folder) to "<own path>.txt", so that a second start would show, sleeps
   STANDIN_SLEEP_MS milliseconds, appends "done" and exits with STANDIN_EXIT
   (C syntax: 0x100, 1, ...; default 1). Both settings come from the
   environment, which drvsetup passes on. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static unsigned long env_number(const char *name, unsigned long fallback) {
  char value[64];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  if (n == 0 || n >= sizeof value) return fallback;
  return strtoul(value, NULL, 0);
}

int main(void) {
  char path[1024], folder[1024], record[1100];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  if (n == 0 || n >= sizeof path) return 99;
  if (!GetCurrentDirectoryA(sizeof folder, folder)) folder[0] = 0;
  snprintf(record, sizeof record, "%s.txt", path);
  FILE *f = fopen(record, "a"); /* a second start shows as a second record */
  if (!f) return 98;
  fprintf(f, "path=%s\ncommand=%s\nfolder=%s\n", path, GetCommandLineA(), folder);
  fclose(f);
  Sleep(env_number("STANDIN_SLEEP_MS", 0));
  f = fopen(record, "a");
  if (f) {
    fputs("done\n", f);
    fclose(f);
  }
  ExitProcess((UINT)env_number("STANDIN_EXIT", 1));
  return 0;
}

/* A stand-in for the editor in the editor-launch tests: it writes its
   arguments, one a line, and the value of VANTREL_PROLOG_PATH to the file
   named by STAND_IN_EDITOR_OUT, then ends with status 17. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const char* out_name = getenv("STAND_IN_EDITOR_OUT");
  FILE* out = out_name ? fopen(out_name, "w") : NULL;
  if (!out) return 2;
  for (int i = 0; i < argc; ++i) fprintf(out, "%s\n", argv[i]);
  const char* program = getenv("VANTREL_PROLOG_PATH");
  fprintf(out, "VANTREL_PROLOG_PATH=%s\n", program ? program : "(unset)");
  fclose(out);
  return 17;
}

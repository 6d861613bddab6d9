/* The engine's numbered messages for C clients: the text of an error number
 * and the engine's perror. Numbers 1000 to 1044 are the engine's own
 * messages; smaller positive numbers are system errno values. Plain C: a
 * foreign function written in C includes it as it is. */
#ifndef VR_VR_MESSAGES_H
#define VR_VR_MESSAGES_H

#ifdef __cplusplus
extern "C" {
#endif

/* is_engine_message receives 1 for 1000 to 1044, else 0; text receives the
 * number's text. Returns 0. */
int VR_error_message(int n, int* is_engine_message, char** text);

/* "<prefix> : <text of VR_errno>\n" on the engine's standard error; only the
 * text when the prefix is null or empty. */
void VR_perror(const char* prefix);

#ifdef __cplusplus
}
#endif

#endif /* VR_VR_MESSAGES_H */

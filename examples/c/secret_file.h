/* The examples' one helper that has nothing to do with the kit: reading the application secret
 * from the file that QUILLON_APP_SECRET_FILE names. */
#ifndef QUILLON_EXAMPLE_SECRET_FILE_H
#define QUILLON_EXAMPLE_SECRET_FILE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The whole file without trailing white space, allocated (free it); NULL when it cannot be
 * read. */
static char* read_secret(const char* path) {
  FILE* file = fopen(path, "rb");
  char* text = NULL;
  size_t size = 0;
  size_t length;
  int c;
  if (file == NULL) return NULL;
  while ((c = fgetc(file)) != EOF) {
    char* grown = realloc(text, size + 2);
    if (grown == NULL) {
      free(text);
      fclose(file);
      return NULL;
    }
    text = grown;
    text[size++] = (char)c;
  }
  fclose(file);
  if (text == NULL) return NULL;
  text[size] = '\0';
  length = strlen(text);
  while (length > 0 && strchr(" \t\r\n", text[length - 1]) != NULL) text[--length] = '\0';
  return text;
}

#endif

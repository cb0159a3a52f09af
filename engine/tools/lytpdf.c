/* lytpdf: lays a report XML (or, with --layout, a layout XML) file out into a PDF through
   libqvtypeset.so, loaded at run time like any host loads it.

     lytpdf [--lib PATH] [--layout] [--format NAME] [--set KEY=VALUE]... [--prop KEY=VALUE]...
            [--images DIR] [--fontconfig FILE] [--watermark FILE] [--gvx FILE] [in.xml] out.pdf

   The library is looked for beside this program unless --lib names it. --format names the
   output format (PDF when not given; PS writes PostScript). --set sets a global property;
   XSIPATH defaults to the "data" folder beside this program. --prop sets a property of the
   document (for PostScript PPDFILE, DUPLEXMODE, FILEOPENMODE, BACKGROUNDFORM; PostScript
   replaces the output file unless FILEOPENMODE=APPEND is given). --images
   answers the engine's image lookups with the files of one folder (names that would leave it
   find nothing). --fontconfig hands the font configuration XML in FILE to the engine before
   the document. --watermark draws the GVX stream in FILE on every page; --gvx appends the
   GVX stream in FILE after the input (in.xml may then be left out). --format also takes
   PDF/A and GVX.

   Exit codes: 0 written; 2 bad arguments; 3 the library or one of its exports not found;
   4 a file not readable or the font configuration refused; 5 the document not created;
   6 the input refused (nothing written when the reader refused the file itself: malformed,
   nested too deep, entities that blow up) or a drawing stopped (the document is still written:
   a drawing over its budget or an image name that leaves the image folders ends only that
   drawing); 7 finishing failed; 8 the output not written (on 2 to 8 the engine's
   error text is printed); 9 written, with warnings: the engine drew something otherwise than
   asked (a value out of range clamped, a part left out) and each warning is printed. */
#define _DEFAULT_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/qvtypeset.h"

static void* lib;

#define BIND(var, name)                                           \
  do {                                                            \
    *(void**)(&var) = dlsym(lib, name);                           \
    if (!var) {                                                   \
      fprintf(stderr, "lytpdf: export %s not found\n", name);     \
      return 3;                                                   \
    }                                                             \
  } while (0)

static const uwchar_t* (*geterror)(void);

/* UTF-8 to UTF-16; malformed bytes become U+FFFD. The caller frees the result. */
static uwchar_t* utf16(const char* text, size_t length) {
  uwchar_t* out = malloc((length + 1) * sizeof(uwchar_t));
  size_t i = 0, n = 0;
  if (!out) return NULL;
  while (i < length) {
    unsigned char c;
    unsigned long cp = 0xFFFD;
    size_t extra = 0, k;
    /* Markup is mostly ASCII: runs of it go straight across. */
    while (i < length && (unsigned char)text[i] < 0x80) out[n++] = (uwchar_t)(unsigned char)text[i++];
    if (i >= length) break;
    c = (unsigned char)text[i];
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3;
    }
    if (i + extra >= length + (extra == 0)) extra = 0, cp = 0xFFFD;
    for (k = 1; k <= extra; ++k) {
      unsigned char d = (unsigned char)text[i + k];
      if ((d & 0xC0) != 0x80) {
        cp = 0xFFFD, extra = k - 1;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    i += extra + 1;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[n++] = (uwchar_t)(0xD800 + (cp >> 10));
      out[n++] = (uwchar_t)(0xDC00 + (cp & 0x3FF));
    } else {
      out[n++] = (uwchar_t)cp;
    }
  }
  out[n] = 0;
  return out;
}

static uwchar_t* utf16z(const char* text) { return utf16(text, strlen(text)); }

/* Whether text is well-formed UTF-8 (no overlong forms, surrogates or codes past U+10FFFF). */
static int is_utf8(const char* text) {
  const unsigned char* t = (const unsigned char*)text;
  while (*t) {
    unsigned long cp;
    size_t extra, k;
    if (*t < 0x80) {
      ++t;
      continue;
    }
    if ((*t & 0xE0) == 0xC0) {
      cp = *t & 0x1F, extra = 1;
    } else if ((*t & 0xF0) == 0xE0) {
      cp = *t & 0x0F, extra = 2;
    } else if ((*t & 0xF8) == 0xF0) {
      cp = *t & 0x07, extra = 3;
    } else {
      return 0;
    }
    for (k = 1; k <= extra; ++k) {
      if ((t[k] & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (t[k] & 0x3F);
    }
    if (cp < (extra == 1 ? 0x80UL : extra == 2 ? 0x800UL : 0x10000UL) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return 0;
    t += extra + 1;
  }
  return 1;
}

/* The code point at *t (a pair of surrogates read whole, an unpaired one as U+FFFD),
   written as UTF-8 to out; *t is left on its last unit. The number of bytes written. */
static size_t put_code_point(const uwchar_t** t, char out[4]) {
  const uwchar_t* p = *t;
  unsigned long c = *p;
  size_t i = 0;
  if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
    ++*t;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = 0xFFFD;
  }
  if (c < 0x80) {
    out[i++] = (char)c;
  } else if (c < 0x800) {
    out[i++] = (char)(0xC0 | (c >> 6));
    out[i++] = (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[i++] = (char)(0xE0 | (c >> 12));
    out[i++] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[i++] = (char)(0x80 | (c & 0x3F));
  } else {
    out[i++] = (char)(0xF0 | (c >> 18));
    out[i++] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[i++] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[i++] = (char)(0x80 | (c & 0x3F));
  }
  return i;
}

/* UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. The caller frees the result. */
static char* utf8(const uwchar_t* text) {
  size_t n = 0, i = 0;
  char* out;
  while (text[n]) ++n;
  out = malloc(n * 3 + 1);
  if (!out) return NULL;
  for (; *text; ++text) i += put_code_point(&text, out + i);
  out[i] = '\0';
  return out;
}

static const char* images_folder;

/* Images asked for and whether a file was found for them (under any extension tried). */
struct image_ask {
  char* stem; /* the name without its extension: the engine asks for it with each one it knows */
  int found;
};
static struct image_ask* image_asks;
static size_t image_ask_count;

static void note_image(const char* name, int found) {
  const char* dot = strrchr(name, '.');
  size_t stem = dot && dot > name && !strchr(dot, '/') ? (size_t)(dot - name) : strlen(name);
  size_t i;
  for (i = 0; i < image_ask_count; ++i) {
    if (strlen(image_asks[i].stem) == stem && strncmp(image_asks[i].stem, name, stem) == 0) {
      image_asks[i].found |= found;
      return;
    }
  }
  {
    struct image_ask* grown = realloc(image_asks, (image_ask_count + 1) * sizeof *grown);
    char* copy = malloc(stem + 1);
    if (grown) image_asks = grown;
    if (!grown || !copy) {
      free(copy);
      return;
    }
    memcpy(copy, name, stem);
    copy[stem] = '\0';
    image_asks[image_ask_count].stem = copy;
    image_asks[image_ask_count++].found = found;
  }
}

/* The image resolver: images_folder/name for a relative name that stays in the folder, else
   nothing. Names and the folder are UTF-8 on this side. */
static const uwchar_t* resolve_image(const uwchar_t* partition, const uwchar_t* language, const uwchar_t* filename,
                                     const uwchar_t* extensions) {
  static uwchar_t* answer;
  char *name, *path;
  int usable;
  (void)partition, (void)language, (void)extensions;
  free(answer);
  answer = NULL;
  if (!filename || !filename[0]) return NULL;
  name = utf8(filename);
  if (!name) return NULL;
  usable = name[0] != '/' && name[0] != '\\' && !strstr(name, "..") && !strchr(name, ':');
  path = usable ? malloc(strlen(images_folder) + strlen(name) + 2) : NULL;
  if (path) {
    struct stat st;
    sprintf(path, "%s/%s", images_folder, name);
    /* Only what the engine can take counts as found: a folder or an empty file under the
       name would leave the image out without a word. */
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && access(path, R_OK) == 0)
      answer = utf16z(path);
    free(path);
  }
  note_image(name, answer != NULL);
  free(name);
  return answer;
}

/* UTF-16 to standard error as UTF-8, up to the end or a line feed; the end of what was
   printed. */
static const uwchar_t* put_utf16(const uwchar_t* t) {
  char bytes[4];
  for (; *t && *t != '\n'; ++t) fwrite(bytes, 1, put_code_point(&t, bytes), stderr);
  return t;
}

static void print_error(const char* what) {
  const uwchar_t* e = geterror ? geterror() : NULL;
  fprintf(stderr, "lytpdf: %s failed", what);
  if (e && e[0]) {
    fputs(": ", stderr);
    while (*e) {
      e = put_utf16(e);
      if (*e == '\n') fputc(*e++, stderr);
    }
  }
  fputc('\n', stderr);
}

static char* read_file(const char* path, size_t* length) {
  FILE* f = fopen(path, "rb");
  char* bytes = NULL;
  size_t size = 0, cap = 0, got;
  if (!f) return NULL;
  do {
    if (size + 65536 > cap) {
      char* grown = realloc(bytes, cap = (cap ? cap * 2 : 65536) + 65536);
      if (!grown) {
        free(bytes);
        fclose(f);
        return NULL;
      }
      bytes = grown;
    }
    got = fread(bytes + size, 1, cap - size, f);
    size += got;
  } while (got > 0);
  /* A read error (a folder, a file that cannot be read) is no end of file. */
  if (ferror(f)) {
    free(bytes);
    fclose(f);
    return NULL;
  }
  fclose(f);
  *length = size;
  return bytes;
}

/* Hands the GVX stream in path to the document through the export named; not 0 on failure
   (the message is printed). */
static int stream_call(uintn_t doc, const char* export_name, const char* path, const char* option) {
  intn_t (*call)(uintn_t, const uwchar_t*);
  size_t length = 0;
  char* text = read_file(path, &length);
  uwchar_t* stream;
  intn_t result;
  *(void**)(&call) = dlsym(lib, export_name);
  if (!call) {
    fprintf(stderr, "lytpdf: export %s not found\n", export_name);
    free(text);
    return 3;
  }
  if (!text) {
    fprintf(stderr, "lytpdf: cannot read %s\n", path);
    return 4;
  }
  stream = utf16(text, length);
  free(text);
  result = stream ? call(doc, stream) : 1;
  free(stream);
  if (result != 0) print_error(option);
  return result != 0;
}

/* Whether the engine's reader refused some of the document's markup (it then holds only what
   came before). */
static int input_refused(uintn_t doc) {
  const uwchar_t* (*getproperty)(uintn_t, const uwchar_t*);
  uwchar_t* key;
  const uwchar_t* value;
  *(void**)(&getproperty) = dlsym(lib, "lyt_getproperty");
  if (!getproperty) return 1;
  key = utf16z("INPUTREFUSED");
  value = getproperty(doc, key);
  free(key);
  return value && value[0];
}

/* The folder of this program, with its trailing slash. */
static void own_folder(char* out, size_t capacity) {
  ssize_t n = (ssize_t)readlink("/proc/self/exe", out, capacity - 1);
  if (n <= 0) {
    out[0] = '\0';
    return;
  }
  out[n] = '\0';
  {
    char* slash = strrchr(out, '/');
    if (slash) slash[1] = '\0';
  }
}

int main(int argc, char** argv) {
  uintn_t (*doc_create)(const uwchar_t*, const uwchar_t*);
  intn_t (*setproperty)(uintn_t, const uwchar_t*, const uwchar_t*);
  intn_t (*appendxml)(uintn_t, const uwchar_t*);
  intn_t (*xmlappend)(uintn_t, const uwchar_t*);
  intn_t (*finish)(uintn_t);
  intn_t (*output2file)(uintn_t, const uwchar_t*);
  intn_t (*destroy)(uintn_t);
  char folder[4096], libpath[4200], xsipath[4200];
  const char* libarg = NULL;
  const char* format = "PDF";
  const char* fontconfig = NULL;
  const char* gvxfile = NULL;
  const char* watermarkfile = NULL;
  const char* in = NULL;
  const char* out = NULL;
  int layout = 0, xsiset = 0, i, status = 0, refused = 0;
  size_t length = 0;
  char* text;
  uwchar_t *body, *name;
  uintn_t doc;

  own_folder(folder, sizeof folder);
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--layout") == 0) {
      layout = 1;
    } else if (strcmp(argv[i], "--lib") == 0 && i + 1 < argc) {
      libarg = argv[++i];
    } else if (strcmp(argv[i], "--fontconfig") == 0 && i + 1 < argc) {
      fontconfig = argv[++i];
    } else if (strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
      ++i;
      if (strncmp(argv[i], "XSIPATH=", 8) == 0) xsiset = 1;
    } else if (strcmp(argv[i], "--images") == 0 && i + 1 < argc) {
      images_folder = argv[++i];
    } else if (strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      format = argv[++i];
    } else if (strcmp(argv[i], "--prop") == 0 && i + 1 < argc) {
      ++i;
    } else if (strcmp(argv[i], "--gvx") == 0 && i + 1 < argc) {
      gvxfile = argv[++i];
    } else if (strcmp(argv[i], "--watermark") == 0 && i + 1 < argc) {
      watermarkfile = argv[++i];
    } else if (!in) {
      in = argv[i];
    } else if (!out) {
      out = argv[i];
    } else {
      in = NULL;
      break;
    }
  }
  /* With a GVX stream to append, the one file named is the output. */
  if (gvxfile && in && !out) {
    out = in;
    in = NULL;
  }
  if (!out || (!in && !gvxfile)) {
    fprintf(stderr,
            "usage: lytpdf [--lib PATH] [--layout] [--format NAME] [--set KEY=VALUE]... [--prop KEY=VALUE]... "
            "[--images DIR] [--fontconfig FILE] [--watermark FILE] [--gvx FILE] [in.xml] out.pdf\n"
            "exit codes: 0 written, 9 written with warnings (printed), 2-8 failed (the error is printed)\n");
    return 2;
  }
  /* The engine takes names as Unicode: another encoding would write or search elsewhere. */
  if (!is_utf8(out) || (images_folder && !is_utf8(images_folder))) {
    fprintf(stderr, "lytpdf: %s is not UTF-8; rename it or name another\n", !is_utf8(out) ? out : images_folder);
    return 2;
  }
  if (libarg) {
    snprintf(libpath, sizeof libpath, "%s", libarg);
  } else {
    snprintf(libpath, sizeof libpath, "%slibqvtypeset.so", folder);
  }
  lib = dlopen(libpath, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "lytpdf: cannot load %s: %s\n", libpath, dlerror());
    return 3;
  }
  BIND(geterror, "lyt_geterror");
  BIND(doc_create, "lyt_doc_create");
  BIND(setproperty, "lyt_setproperty");
  BIND(appendxml, "lyt_doc_appendxml");
  BIND(xmlappend, "lyt_doc_xmlappend");
  BIND(finish, "lyt_doc_finish");
  BIND(output2file, "lyt_doc_output2file");
  BIND(destroy, "lyt_doc_destroy");

  if (!xsiset) {
    uwchar_t* key = utf16z("XSIPATH");
    uwchar_t* value;
    snprintf(xsipath, sizeof xsipath, "%sdata", folder);
    value = utf16z(xsipath);
    setproperty(0, key, value);
    free(key);
    free(value);
  }
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
      char* pair = argv[++i];
      char* eq = strchr(pair, '=');
      uwchar_t *key, *value;
      if (!eq) {
        fprintf(stderr, "lytpdf: --set wants KEY=VALUE, not %s\n", pair);
        return 2;
      }
      key = utf16(pair, (size_t)(eq - pair));
      value = utf16z(eq + 1);
      if (setproperty(0, key, value) != 0) print_error("--set");
      free(key);
      free(value);
    } else if (strcmp(argv[i], "--lib") == 0 || strcmp(argv[i], "--images") == 0 || strcmp(argv[i], "--format") == 0 ||
               strcmp(argv[i], "--prop") == 0 || strcmp(argv[i], "--fontconfig") == 0 || strcmp(argv[i], "--gvx") == 0 ||
               strcmp(argv[i], "--watermark") == 0) {
      ++i;
    }
  }
  if (images_folder) {
    intn_t (*setresolver_image)(void*);
    lyt_imageresolver_t resolver = resolve_image;
    void* pointer;
    BIND(setresolver_image, "lyt_setresolver_image");
    /* The interface passes the function as a plain pointer. */
    memcpy(&pointer, &resolver, sizeof pointer);
    setresolver_image(pointer);
  }

  if (fontconfig) {
    intn_t (*setfontconfig)(const uwchar_t*);
    uwchar_t* config;
    BIND(setfontconfig, "lyt_setfontconfig");
    text = read_file(fontconfig, &length);
    if (!text) {
      fprintf(stderr, "lytpdf: cannot read %s\n", fontconfig);
      return 4;
    }
    config = utf16(text, length);
    free(text);
    if (!config || setfontconfig(config) != 0) {
      print_error("--fontconfig");
      free(config);
      return 4;
    }
    free(config);
  }
  body = NULL;
  if (in) {
    text = read_file(in, &length);
    if (!text || length == 0) {
      fprintf(stderr, text ? "lytpdf: cannot read %s: the file is empty\n" : "lytpdf: cannot read %s\n", in);
      free(text);
      return 4;
    }
    body = utf16(text, length);
    free(text);
  }
  name = utf16z("lytpdf");
  {
    uwchar_t* kind = utf16z(format);
    doc = doc_create(name, kind);
    free(kind);
  }
  free(name);
  if (!doc) {
    print_error("creating the document");
    free(body);
    return 5;
  }
  if (strcasecmp(format, "PS") == 0) {
    /* The engine's PostScript output appends to an existing file, as a print spool
       wants; a file named here is a new output (--prop FILEOPENMODE=APPEND keeps adding). */
    uwchar_t* key = utf16z("FILEOPENMODE");
    uwchar_t* value = utf16z("REPLACE");
    if (setproperty(doc, key, value) != 0) print_error("FILEOPENMODE");
    free(key);
    free(value);
  }
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--prop") == 0 && i + 1 < argc) {
      char* pair = argv[++i];
      char* eq = strchr(pair, '=');
      uwchar_t *key, *value;
      if (!eq) {
        fprintf(stderr, "lytpdf: --prop wants KEY=VALUE, not %s\n", pair);
        destroy(doc);
        free(body);
        return 2;
      }
      key = utf16(pair, (size_t)(eq - pair));
      value = utf16z(eq + 1);
      if (setproperty(doc, key, value) != 0) print_error("--prop");
      free(key);
      free(value);
    } else if (strcmp(argv[i], "--lib") == 0 || strcmp(argv[i], "--format") == 0 || strcmp(argv[i], "--set") == 0) {
      ++i;
    }
  }
  /* A refused call leaves the document with what the engine took up to then; it is still
     finished and written, and the exit code tells of the refusal. */
  if (watermarkfile && stream_call(doc, "lyt_doc_setwatermarkgvx", watermarkfile, "--watermark") != 0) refused = 1;
  if (body && (layout ? appendxml(doc, body) : xmlappend(doc, body)) != 0) {
    print_error("reading the input");
    refused = 1;
    /* Half a file is no output: only what the engine read whole goes on. */
    if (input_refused(doc)) status = 6;
  }
  free(body);
  if (status == 0 && gvxfile && stream_call(doc, "lyt_doc_appendgvx", gvxfile, "--gvx") != 0) refused = 1;
  if (status == 0 && finish(doc) != 0) {
    print_error("finishing the document");
    status = 7;
  }
  if (status == 0) {
    /* The engine resolves relative names against its own folders: give it the full name. */
    char* cwd = out[0] != '/' ? getcwd(NULL, 0) : NULL;
    char* full = malloc((cwd ? strlen(cwd) + 1 : 0) + strlen(out) + 1);
    uwchar_t* target;
    if (!full) {
      fprintf(stderr, "lytpdf: out of memory\n");
      free(cwd);
      destroy(doc);
      return 8;
    }
    sprintf(full, "%s%s%s", cwd ? cwd : "", cwd ? "/" : "", out);
    free(cwd);
    target = utf16z(full);
    free(full);
    if (output2file(doc, target) != 0) {
      print_error("writing the output");
      status = 8;
    }
    free(target);
  }
  if (status == 0) {
    /* What the engine got over is no failure, but the user learns of it. */
    const uwchar_t* (*getproperty)(uintn_t, const uwchar_t*);
    uwchar_t* key = utf16z("WARNINGLIST");
    const uwchar_t* list;
    BIND(getproperty, "lyt_getproperty");
    list = getproperty(doc, key);
    free(key);
    while (list && *list) {
      fputs("lytpdf: warning: ", stderr);
      list = put_utf16(list);
      fputc('\n', stderr);
      if (*list == '\n') ++list;
      status = 9;
    }
    for (i = 0; (size_t)i < image_ask_count; ++i) {
      if (image_asks[i].found) continue;
      fprintf(stderr, "lytpdf: warning: image %s not found in %s\n", image_asks[i].stem, images_folder);
      status = 9;
    }
  }
  if (refused && (status == 0 || status == 9)) status = 6;
  destroy(doc);
  /* Not unloaded: the library's ICU and font state leave with the process. */
  return status;
}

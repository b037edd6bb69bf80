/* liblexitab: reading lexitab dictionary files from C99 and C++.
 *
 * A handle opened on a file answers lookups exactly as the lookup program
 * does, gets keys exactly, lists keys by prefix in byte order, finds keys
 * within an edit distance, verifies checksums and visits every node.
 *
 * Every function that can fail returns a lexitab_status; most also fill a
 * lexitab_fault (when given one) that says where in the file the fault lies,
 * and lexitab_fault_message turns it into a line the caller can print. The
 * library never prints, never exits, never reads outside the file, and
 * allocates only what each function documents. A handle is read-only after
 * lexitab_open returns: any number of threads may use one handle at once.
 * Cursors are not shared: one thread at a time per cursor.
 *
 * The file is read with positioned reads (pread) and never mapped, so a file
 * that shrinks while it is read gives LEXITAB_E_CHANGED, never a signal.
 * See lexitab(3). */
#ifndef LEXITAB_H
#define LEXITAB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LEXITAB_VERSION_MAJOR 0
#define LEXITAB_VERSION_MINOR 1
#define LEXITAB_VERSION_PATCH 0

/* Outcomes. LEXITAB_OK and the positive values are answers; the negative
 * values are faults: of the caller (ARGUMENT, SPACE), of the system (OPEN,
 * NOT_REGULAR, READ, NOMEM, CHANGED) or of the file (the rest). */
typedef enum lexitab_status {
  LEXITAB_OK = 0,
  LEXITAB_NOT_FOUND = 1,          /* no entry for the key */
  LEXITAB_END = 2,                /* a cursor has nothing more, or reached its limit */
  LEXITAB_STOPPED = 3,            /* a callback asked to stop */

  LEXITAB_E_ARGUMENT = -1,        /* a null pointer, an unknown flag, a key too long */
  LEXITAB_E_NOMEM = -2,           /* an allocation failed */
  LEXITAB_E_OPEN = -3,            /* the file cannot be opened; value: errno */
  LEXITAB_E_NOT_REGULAR = -4,     /* the path is not a regular file; value: its st_mode & S_IFMT */
  LEXITAB_E_READ = -5,            /* the system refused a read; value: errno */
  LEXITAB_E_CHANGED = -6,         /* the file became shorter than it was when opened */
  LEXITAB_E_TRUNCATED = -7,       /* a record runs past the end of the file; value: the file's size */
  LEXITAB_E_VERSION = -8,         /* the version is not 1.0; value: major * 256 + minor */
  LEXITAB_E_NEGATIVE_OFFSET = -9, /* an offset has its high bit set; offset: that offset */
  LEXITAB_E_NODE_TOO_SMALL = -10, /* node_size cannot hold its child offsets; value: node_size, value2: child_count */
  LEXITAB_E_EMPTY_LABELS = -11,   /* more than 256 empty labels in a row; offset: the node */
  LEXITAB_E_WALK_BUDGET = -12,    /* a walk or search loaded more node bytes than the file allows; value: that budget */
  LEXITAB_E_NEGATIVE_LENGTH = -13,/* an article_length below 0; value: that length */
  LEXITAB_E_NO_DESCRIPTION = -14, /* the header carries no description (an older file) */
  LEXITAB_E_DESCRIPTION = -15,    /* the description is damaged or of an unknown version */
  LEXITAB_E_CHECKSUM = -16,       /* a region's bytes do not match their checksum; offset: the region */
  LEXITAB_E_SPACE = -17,          /* the caller's buffer is too small; the length says how much is needed */
  LEXITAB_E_ORDER = -18,          /* the file's labels do not allow byte order here (a label is a
                                     beginning of a sibling stored before it); offset: the node */
  LEXITAB_E_ENTRY_TABLE = -19     /* the entry table does not fit together: a row names what is not
                                     there, or lies outside the table; offset: the row or table */
} lexitab_status;

/* Where and why a call failed. offset is -1 when the fault has no place in
 * the file; value and value2 hold the numbers the status names. */
typedef struct lexitab_fault {
  lexitab_status status;
  int64_t offset;
  int64_t value;
  int64_t value2;
} lexitab_fault;

/* A fixed English phrase for the status ("node too small for its
 * children"); never NULL, also for values outside the enum. */
const char *lexitab_strerror(lexitab_status status);

/* Writes the fault as one line without a line break ("node_size 9 too small
 * for 3 children at offset 4096") into buffer, NUL-terminated and cut to
 * size bytes, as snprintf does. Returns the length the whole line needs. */
size_t lexitab_fault_message(const lexitab_fault *fault, char *buffer, size_t size);

/* ---- Opening ---------------------------------------------------------- */

typedef struct lexitab lexitab;

/* Open even when the version is not 1.0 (for checking tools); walks then
 * read the tree as if it were. */
#define LEXITAB_OPEN_ANY_VERSION 1u
/* Keep a copy of every 4 KiB page of the file that a node has been read
 * from, until lexitab_close, so that no page of the tree is read twice: for
 * programs that make many lookups. Memory grows to at most the pages the
 * file's nodes lie in (about 11 % of a dictionary of 200-byte articles),
 * plus a table of 8 bytes per 4 KiB of file from calloc (for a large file,
 * zero pages that take memory only where a page is kept). */
#define LEXITAB_OPEN_KEEP_NODES 2u
/* Read the entry table's list of pieces once at open and keep the record
 * of every 256th piece (4 bytes per 3 KiB of the list, from malloc), so
 * that lexitab_headwords finds a record's pieces with one read instead of
 * a search: for servers, which answer many requests from one handle. A
 * list that is damaged or out of order is not indexed, and never makes the
 * open fail; lexitab_headwords then searches as without this flag. */
#define LEXITAB_OPEN_INDEX_ENTRIES 4u

/* Opens the file at path: reads and checks its 1024-byte header (the
 * version must be 1.0) and its description. Allocates the handle (about
 * 2.5 KiB). Every later read is a positioned read (pread) of what the call
 * needs, as the lookup reads only what its walk needs. The size the file
 * has now is the size of the file for this handle: nothing past it is
 * read. A path that is not a regular file (a FIFO, a directory, a device)
 * is LEXITAB_E_NOT_REGULAR, found without waiting for a FIFO's writer. On
 * failure *dict is NULL. */
lexitab_status lexitab_open(const char *path, unsigned flags, lexitab **dict, lexitab_fault *fault);

/* Opens a file already in memory: size bytes at data, which must stay
 * readable and unchanged until lexitab_close. Nothing is copied. */
lexitab_status lexitab_open_memory(const void *data, size_t size, unsigned flags, lexitab **dict,
                                   lexitab_fault *fault);

/* Releases the handle and everything it holds; NULL is allowed. */
void lexitab_close(lexitab *dict);

/* What the header says. Text fields end with a NUL and stay valid until
 * lexitab_close. description_status is LEXITAB_OK when the file carries a
 * sound description, else LEXITAB_E_NO_DESCRIPTION or LEXITAB_E_DESCRIPTION
 * (the counts, regions and texts are then zero or empty). */
typedef struct lexitab_info {
  int version_major;
  int version_minor;
  int32_t root_offset;
  int64_t file_size;
  lexitab_status description_status;
  uint32_t key_forms; /* bits: 1 as written, 2 case-folded, 4 case-folded without accents, 8 letters and
                         digits of those alone, 16 inflected forms of headwords (see lexitab(5)) */
  uint32_t entry_count;
  uint32_t key_count;
  uint32_t article_count;
  int32_t node_region_offset, node_region_length;
  int32_t article_region_offset, article_region_length;
  int32_t entry_table_offset, entry_table_length;
  const char *tool;
  const char *name;
  const char *description;
} lexitab_info;

lexitab_status lexitab_get_info(const lexitab *dict, lexitab_info *info);

/* ---- The lookup's walk and exact gets ---------------------------------- */

/* Where the lookup's walk for a key ends. */
typedef struct lexitab_walk_result {
  int32_t node_offset;    /* the node that decides: the last one loaded */
  int32_t matched;        /* bytes of the key consumed */
  int32_t node_reads;     /* nodes loaded, the root included */
  int32_t article_offset; /* that node's article record; 0: none */
  int inside_label;       /* 1: the key ended inside that node's label, so the
                             node stands for a longer string than the key */
} lexitab_walk_result;

/* Walks the tree for the key's bytes exactly as the lookup program does:
 * the first label in stored order that is used up, or inside which the key
 * ends, is taken; at most 256 empty labels in a row; the node bytes loaded
 * are bounded by the file's size. LEXITAB_OK when the walk ends at a node,
 * whatever its article; a fault otherwise, with *result holding the walk
 * so far. Takes a 64 KiB buffer from malloc while a node larger than 4 KiB
 * is read; nothing otherwise. */
lexitab_status lexitab_walk(const lexitab *dict, const void *key, size_t key_length, lexitab_walk_result *result,
                            lexitab_fault *fault);

/* An entry: a key whose node stands for exactly that key, and where its
 * article record lies. The record itself is read and checked by the
 * article functions below, as the lookup reads it after finding the node. */
typedef struct lexitab_entry {
  int32_t node_offset;
  int32_t article_offset;
} lexitab_entry;

/* The entry for exactly this key: the walk consumes all of it, ends on a
 * whole label, and the node has an article. LEXITAB_NOT_FOUND otherwise, or
 * the walk's fault. Allocates as lexitab_walk does. */
lexitab_status lexitab_get(const lexitab *dict, const void *key, size_t key_length, lexitab_entry *entry,
                           lexitab_fault *fault);

/* The length of the article record at article_offset (not 0), checked to
 * lie inside the file. */
lexitab_status lexitab_article_length(const lexitab *dict, int32_t article_offset, int32_t *length,
                                      lexitab_fault *fault);

/* Reads the article's text into buffer when capacity is enough, and sets
 * *length to its length either way (LEXITAB_E_SPACE when it did not fit;
 * nothing is written then). No NUL is added. Allocates nothing. */
lexitab_status lexitab_read_article(const lexitab *dict, int32_t article_offset, void *buffer, size_t capacity,
                                    size_t *length, lexitab_fault *fault);

/* Reads the article's text into memory from malloc, article_length + 1
 * bytes with a NUL after the text (the text itself may hold NULs). Free it
 * with lexitab_free. The length is checked against the file first, so a
 * corrupt length never costs more than the file holds. */
lexitab_status lexitab_read_article_alloc(const lexitab *dict, int32_t article_offset, char **text, size_t *length,
                                          lexitab_fault *fault);

/* Releases memory the library handed out; NULL is allowed. */
void lexitab_free(void *memory);

/* Reads the n bytes at offset into buffer, whatever they hold (for tools
 * that check or copy a file's regions). LEXITAB_E_NEGATIVE_OFFSET or
 * LEXITAB_E_TRUNCATED when the range does not lie inside the file; nothing
 * is read then. Allocates nothing. */
lexitab_status lexitab_read_bytes(const lexitab *dict, int64_t offset, void *buffer, size_t n,
                                  lexitab_fault *fault);

/* ---- Headwords: the entries behind a key's article ----------------------- */

/* An entry of the file's entry table whose own article is part of an
 * article record: its headword, its aliases, and where its own article
 * lies. names and headword point into memory of the call and stay valid
 * during the callback only. */
typedef struct lexitab_headword {
  uint32_t entry;                /* the entry's row in the entry table */
  const unsigned char *headword; /* the headword (no NUL is added) */
  size_t headword_length;
  const unsigned char *names;    /* the headword, then for each alias a NUL and the alias */
  size_t names_length;
  int32_t article_offset;        /* the record holding the entry's article */
  int64_t text_offset;           /* where in the file the entry's own article text begins */
  uint32_t text_length;          /* and its length: read it with lexitab_read_bytes */
  int64_t names_offset;          /* where in the file the names lie (names_length bytes) */
} lexitab_headword;

/* Called for each entry; return 0 to go on, anything else to stop
 * (lexitab_headwords then returns LEXITAB_STOPPED). */
typedef int (*lexitab_headword_callback)(void *context, const lexitab_headword *headword);

/* The entries whose articles the record at article_offset holds, in the
 * order their articles stand in it: for a key several entries share, its
 * own headword's entry first, then the others'. The file's entry table is
 * found through the header's description and searched by record offset.
 * LEXITAB_OK when at least one entry was given, LEXITAB_NOT_FOUND when the
 * table names none for that record, LEXITAB_E_NO_DESCRIPTION or
 * LEXITAB_E_DESCRIPTION when the file carries no sound description,
 * LEXITAB_E_ENTRY_TABLE when the table is not where the description says or
 * a row's names or article do not lie inside the table or the record
 * (offset: the row), or the record's own fault. Holds the names of one
 * entry at a time in memory from malloc. */
lexitab_status lexitab_headwords(const lexitab *dict, int32_t article_offset, lexitab_headword_callback callback,
                                 void *context, lexitab_fault *fault);

/* As lexitab_headwords, without reading the entries' names: headword and
 * names are NULL and headword_length 0, while names_offset and
 * names_length say where the names lie (checked to lie inside the table;
 * read them with lexitab_read_bytes). For callers that keep the names of
 * the entries they meet, so that an entry whose article many records hold
 * has its names read once. Allocates nothing. */
lexitab_status lexitab_record_entries(const lexitab *dict, int32_t article_offset,
                                      lexitab_headword_callback callback, void *context, lexitab_fault *fault);

/* ---- Keys by prefix, in byte order --------------------------------------- */

typedef struct lexitab_cursor lexitab_cursor;

/* Also read each key's article text (lexitab_key.article). */
#define LEXITAB_CURSOR_ARTICLES 1u

/* One key a cursor or search yields. key and article point into memory of
 * the cursor or search and stay valid until the next call on it. */
typedef struct lexitab_key {
  const unsigned char *key;
  size_t key_length;
  lexitab_entry entry;
  const char *article;   /* with LEXITAB_CURSOR_ARTICLES: the text and a NUL; else NULL */
  size_t article_length; /* with LEXITAB_CURSOR_ARTICLES: the text's length; else 0 */
  int distance;          /* fuzzy search: the key's edit distance; 0 for cursors */
} lexitab_key;

/* Opens a cursor over the entries whose keys begin with prefix, in byte
 * order of key (unsigned bytes). With after non-NULL, only keys greater
 * than after come: pass the last key of one page to get the next. limit:
 * at most this many keys (0: no limit). The keys are those lexitab_get
 * finds: each is confirmed by the lookup's walk wherever labels alone do
 * not decide it. Each key comes once, even where a damaged file leads back
 * to a node through empty labels. The cursor holds copies of prefix and
 * after, its key, the key it gave last, one
 * small record per level of the tree, copies of the nodes on its path
 * (4 MiB at most; deeper nodes are read again), a 16 KiB read buffer and,
 * with LEXITAB_CURSOR_ARTICLES, the longest article read so far. A cursor, like a fuzzy search's pass,
 * loads at most twice the file's size in node bytes plus 257 * 65535, then
 * gives LEXITAB_E_WALK_BUDGET (a damaged file can have endless paths). */
lexitab_status lexitab_cursor_open(const lexitab *dict, const void *prefix, size_t prefix_length, const void *after,
                                   size_t after_length, size_t limit, unsigned flags, lexitab_cursor **cursor,
                                   lexitab_fault *fault);

/* The next key: LEXITAB_OK with *key filled, LEXITAB_END when there are no
 * more (or the limit is reached), or a fault. After a fault in one node or
 * article the next call goes on past it; after LEXITAB_E_NOMEM,
 * LEXITAB_E_WALK_BUDGET or LEXITAB_E_ORDER every call returns it again. */
lexitab_status lexitab_cursor_next(lexitab_cursor *cursor, lexitab_key *key, lexitab_fault *fault);

void lexitab_cursor_close(lexitab_cursor *cursor);

/* ---- Keys within an edit distance ---------------------------------------- */

/* The longest key a fuzzy search takes, in bytes. */
#define LEXITAB_FUZZY_MAX_KEY 255
#define LEXITAB_FUZZY_MAX_DISTANCE 2

/* Called for each key found; return 0 to go on, anything else to stop
 * (lexitab_fuzzy then returns LEXITAB_STOPPED). */
typedef int (*lexitab_key_callback)(void *context, const lexitab_key *key);

/* With it, lexitab_fuzzy counts a swap of two adjacent bytes as one edit. */
#define LEXITAB_FUZZY_TRANSPOSITIONS 2u

/* Finds the keys within max_distance (0 to 2) edits of key (Levenshtein
 * distance over bytes: insertions, deletions and substitutions; with
 * LEXITAB_FUZZY_TRANSPOSITIONS in flags also swaps of adjacent bytes, the
 * optimal string alignment distance), closest
 * first and in byte order among equals, at most limit of them (0: no
 * limit), by a walk over the tree that leaves a subtree as soon as no key in
 * it can be close enough. Keys are those lexitab_get finds. Returns
 * LEXITAB_OK or LEXITAB_STOPPED; a node or article that cannot be read is
 * passed over and its fault returned at the end (the keys found elsewhere
 * were given); running out of memory or budget, or LEXITAB_E_ORDER, ends
 * the search. Allocates one row of (key_length + 1) integers per level of
 * the walk, at most key_length + max_distance + 1 levels, and what a cursor
 * holds; with LEXITAB_CURSOR_ARTICLES in flags, also the article texts. */
lexitab_status lexitab_fuzzy(const lexitab *dict, const void *key, size_t key_length, int max_distance, size_t limit,
                             unsigned flags, lexitab_key_callback callback, void *context, lexitab_fault *fault);

/* ---- Checksums ------------------------------------------------------------ */

/* Checks the node region, the article region, the entry table and (where
 * the description names one) the key list against the XXH64 checksums of
 * the header's description. LEXITAB_E_NO_DESCRIPTION when the file has none;
 * LEXITAB_E_CHECKSUM with the region's offset when one differs. Reads the
 * regions through a 64 KiB buffer from malloc. */
lexitab_status lexitab_verify(const lexitab *dict, lexitab_fault *fault);

/* ---- Every node --------------------------------------------------------- */

/* A node as a traversal meets it. path, and the bytes behind the child
 * accessors, stay valid during the callback only. */
typedef struct lexitab_node {
  int32_t offset;
  lexitab_status status;  /* LEXITAB_OK, or why the node cannot be read:
                             LEXITAB_E_NEGATIVE_OFFSET and LEXITAB_E_TRUNCATED
                             before its head (no fields below), or
                             LEXITAB_E_NODE_TOO_SMALL and LEXITAB_E_TRUNCATED
                             after it (head fields only) */
  int head_read;          /* 1: node_size, article_offset and child_count hold the head */
  uint16_t node_size;
  int32_t article_offset;
  int child_count;
  int label_count;        /* labels the area holds: at most child_count */
  int label_area;         /* bytes of the label area */
  int label_bytes;        /* bytes the labels take, NULs included */
  int last_label_terminated; /* 0: the last label ran to the end of the area */
  uint32_t depth;         /* nodes from the root to this one, both included */
  const unsigned char *path; /* the bytes of the labels on the way here */
  size_t path_length;
  int plain_path;         /* 1: every node above has complete labels with
                             distinct, non-empty first bytes, so the lookup of
                             the path ends here; 0: confirm with lexitab_get */
  int32_t parent_offset;  /* -1 for the root */
  int child_index;        /* which child of the parent this is; -1 for the root */
  const void *internal_;  /* the node's bytes, for the accessors */
} lexitab_node;

/* A child of a node: its offset, where that offset is stored, and its label. */
typedef struct lexitab_child {
  int32_t offset;
  int64_t field_offset;     /* where in the file the child's offset is stored */
  int has_label;            /* 0: the label area ran out before this child */
  const unsigned char *label;
  size_t label_length;
  int64_t label_offset;     /* where in the file the label starts */
  int label_terminated;     /* 0: the label runs to the end of the area */
} lexitab_child;

/* Child i (0 to child_count - 1) of a node whose status is LEXITAB_OK. */
lexitab_status lexitab_node_child(const lexitab_node *node, int index, lexitab_child *child);

/* What a visitor's callbacks return. */
#define LEXITAB_VISIT_CONTINUE 0
#define LEXITAB_VISIT_SKIP 1  /* enter: do not go below this node */
#define LEXITAB_VISIT_STOP 2  /* end the traversal: it returns LEXITAB_STOPPED */
#define LEXITAB_VISIT_ENTER 3 /* again: enter the node once more, under this path,
                                 and go below it (ignored when on_path is 1) */

typedef struct lexitab_visitor {
  /* Every node reached, once, in depth-first order of stored child order,
   * also those that cannot be read (see lexitab_node.status). Nodes whose
   * head cannot be read are entered each time something points at them. */
  int (*enter)(void *context, const lexitab_node *node);
  /* After all of a readable node's children; may be NULL. */
  void (*leave)(void *context, const lexitab_node *node);
  /* A node already entered (readable, or with its head read) reached again
   * from child child_index of parent; on_path is 1 when it is an ancestor
   * of parent (a cycle). Returns LEXITAB_VISIT_CONTINUE, LEXITAB_VISIT_STOP,
   * or LEXITAB_VISIT_ENTER to enter it again under this path (the nodes
   * below it are then met again in turn: the caller decides how often).
   * May be NULL. */
  int (*again)(void *context, const lexitab_node *parent, int child_index, int32_t offset, int on_path);
} lexitab_visitor;

/* Visits every node reachable from the root, each once. Holds a mark of 2
 * bits per byte of the file in zero pages from calloc, of which only the
 * stretches where nodes lie take memory (a quarter of their size at most),
 * one small record per level, node copies as a cursor does, and a 4 KiB
 * read buffer. With LEXITAB_OPEN_KEEP_NODES each page of nodes is read
 * once. Returns
 * LEXITAB_OK when all were visited (faults of single nodes go to enter), or
 * LEXITAB_STOPPED, LEXITAB_E_NOMEM, LEXITAB_E_READ or LEXITAB_E_CHANGED. */
lexitab_status lexitab_traverse(const lexitab *dict, const lexitab_visitor *visitor, void *context,
                                lexitab_fault *fault);

#ifdef __cplusplus
}
#endif

#endif /* LEXITAB_H */

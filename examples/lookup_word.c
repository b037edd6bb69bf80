/* lookup_word: looks a word up in a lexitab dictionary with liblexitab and
 * prints its article; when the word is not there, prints the keys within
 * two edits of it instead.
 *
 *   cc lookup_word.c $(pkg-config --cflags --libs lexitab) -o lookup_word
 *   ./lookup_word /usr/share/lexitab/sample.lexitab apple
 *
 * Exit status: 0 found, 1 not found, 2 the dictionary cannot be read. */
#include <lexitab.h>
#include <stdio.h>
#include <string.h>

static int print_near_miss(void *context, const lexitab_key *key)
{
    (void)context;
    printf("  %.*s\n", (int)key->key_length, (const char *)key->key);
    return 0;
}

static int fail(const char *path, const lexitab_fault *fault)
{
    char message[256];
    lexitab_fault_message(fault, message, sizeof message);
    fprintf(stderr, "lookup_word: %s: %s\n", path, message);
    return 2;
}

int main(int argc, char **argv)
{
    lexitab *dict;
    lexitab_fault fault;
    lexitab_entry entry;
    lexitab_status status;
    char *text;
    size_t length;
    const char *word;

    if (argc != 3) {
        fprintf(stderr, "usage: lookup_word DICTIONARY WORD\n");
        return 2;
    }
    word = argv[2];
    if (lexitab_open(argv[1], 0, &dict, &fault) != LEXITAB_OK)
        return fail(argv[1], &fault);

    status = lexitab_get(dict, word, strlen(word), &entry, &fault);
    if (status == LEXITAB_OK)
        status = lexitab_read_article_alloc(dict, entry.article_offset, &text, &length, &fault);
    if (status == LEXITAB_OK) {
        fwrite(text, 1, length, stdout);
        putchar('\n');
        lexitab_free(text);
    } else if (status == LEXITAB_NOT_FOUND) {
        printf("'%s' is not in the dictionary; near it:\n", word);
        if (strlen(word) <= LEXITAB_FUZZY_MAX_KEY &&
            lexitab_fuzzy(dict, word, strlen(word), 2, 10, 0, print_near_miss, NULL, &fault) < 0)
            status = fault.status;
    }
    lexitab_close(dict);
    if (status == LEXITAB_NOT_FOUND)
        return 1;
    if (status != LEXITAB_OK)
        return fail(argv[1], &fault);
    return 0;
}

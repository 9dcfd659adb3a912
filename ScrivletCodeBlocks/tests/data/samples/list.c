/*
 * Builds a linked list by prepending and prints the larger of its head value and 3.
 */
#include <stdio.h>
#include <stdlib.h>
#define MAX(a, b) ((a) > (b) ? (a) : (b))

typedef struct node { int value; struct node *next; } node_t;

static node_t *push(node_t *head, int value) {
    node_t *n = malloc(sizeof *n);
    if (!n) return head; /* out of memory */
    n->value = value;
    n->next = head;
    return n;
}

int main(void) {
    node_t *list = NULL;
    /* The last push, 9 * 0x10, leaves 144 in front. */
    for (int i = 0; i < 10; ++i) list = push(list, i * 0x10);
    printf("%d\n", MAX(list->value, 3));
    return 0;
}

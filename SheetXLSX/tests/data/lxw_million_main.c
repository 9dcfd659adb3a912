/* lxw_million PATH [ROWS COLUMNS [TEXTS]]: the large sheet of lxw_million.h
 * (50,000 x 20 with the repeated 5,000 texts by default). */
#include "lxw_million.h"

#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 5) return 2;
    return writeMillionCellBook(argv[1], argc >= 4 ? atoi(argv[2]) : 50000, argc >= 4 ? atoi(argv[3]) : 20,
                                argc == 5 ? atoi(argv[4]) : kRepeatedTexts);
}

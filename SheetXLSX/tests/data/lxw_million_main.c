/* lxw_million PATH [ROWS COLUMNS]: the large sheet of lxw_million.h (50,000 x 20 by default). */
#include "lxw_million.h"

#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return 2;
    return writeMillionCellBook(argv[1], argc == 4 ? atoi(argv[2]) : 50000, argc == 4 ? atoi(argv[3]) : 20);
}

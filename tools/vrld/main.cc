// vrld: the link editor. Usage: vrld [options] filename...
#include "driver.h"

int main(int argc, char** argv) { vr::vrld::vrld_main(argc, argv); }

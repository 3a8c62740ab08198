// Entry of the windowed program.
#include "app/program.hpp"

int main(int argc, char** argv) { return vornak::program::program_entry(argc, argv); }

#include "app/startup.h"

int main(int argc, char** argv) { return qv::RunProgram(argc, argv); }

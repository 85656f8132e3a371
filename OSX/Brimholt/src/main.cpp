#include "QuillonVersion.h"

#include <iostream>

int main(int argc, char** argv)
{
	std::cout << QUILLON_NAME << " " << QUILLON_VERSION << std::endl;
	return 0;
}

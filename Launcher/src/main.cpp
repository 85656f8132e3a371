// QuillonLauncher: starts Quillon again once the process it watches has ended.

#include "Launcher.h"

int main(int argc, char** argv)
{
	return Quillon::Launcher::run(argc, argv);
}

// world_test_hooks.h: what tests ask of the world's store beyond its public calls. The world
// defines these for itself; they are declared here so that its header does not offer them.
#pragma once

// Forgets what the store knows of the files on disk, so every next save writes, as in a new
// process that kept its cells.
void forget_saved_files();

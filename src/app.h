#pragma once
// Entry of the application library: builds the model and the window and runs the event loop.
namespace corvane {
int runCorvane(int argc, char **argv);
}

// The render thread's wait for the star analysis and the dialog before the first real
// rendering: the splash screen and progress are refreshed meanwhile, requests that arrive are
// discarded, and one rendering of the whole proxy is asked for at the end.
#pragma once

struct BackgroundTask;
struct InitializationStep;

bool WaitForInitializationComplete(BackgroundTask *task);
// The module's own step for each initialisation state.
bool WaitForInitializationProductStep(InitializationStep *step);

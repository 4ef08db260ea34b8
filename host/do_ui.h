// The dialog branch of Start: true only when the user pressed OK.
#pragma once

class AnalysedHostImage;

// The dialog works on the run's host image and the table its analysis fills.
bool DoUI(AnalysedHostImage &image);

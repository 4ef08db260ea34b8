// The dialog branch of Start: true only when the user pressed OK.
#pragma once

bool DoUI();

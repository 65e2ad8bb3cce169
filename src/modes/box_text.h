#pragma once

// BoxText is shared with the feedback window, so it lives with the other widget tools.
#include "platform/widgets/box_text.h"

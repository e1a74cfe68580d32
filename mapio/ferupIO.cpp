#include "ferupIO.h"

/*
 * Declares the two settings objects that locale-dependent tests format with.
 */
#pragma once

#include "rtl/sysutils.h"

TFormatSettings EnglishSettings();
TFormatSettings GermanSettings();

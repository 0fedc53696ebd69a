// The orders pivot several views tests read: region and country on the
// rows, the order year on the columns, one sum per named measure field
// with the measures band on the columns.
#pragma once

#include <cstdint>
#include <initializer_list>

class TpvxCube;
class TpvxSlice;

// Opens ARecords generated orders into ACube and lays ASlice out over it;
// a measure's name is its field's name in lower case, its caption the
// field's name.
// Opens ARecords generated orders into ACube and lays ASlice out with
// region, country and city on the rows, the order year and month on the
// columns and one measure "amount", the sum of the amounts, with the
// measures band on the columns.
void SetUpOrdersByCityAndMonth(TpvxCube& ACube, TpvxSlice& ASlice, int32_t ARecords);

void SetUpOrdersByRegionAndYear(TpvxCube& ACube, TpvxSlice& ASlice, int32_t ARecords,
                                std::initializer_list<const char*> ASums);

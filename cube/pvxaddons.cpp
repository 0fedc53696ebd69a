#include "cube/pvxaddons.h"

int32_t TpvxAttributesManager::GetAttributeUVIndex(int32_t AAttributeIndex, int32_t AUVIndex) const {
  PpvxCommonUV uv = GetAttributeUV(AAttributeIndex, AUVIndex);
  return uv ? uv->Index : -1;
}

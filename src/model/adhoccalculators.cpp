// The standard ad-hoc value rules of the model store: one calculator per operator that
// free-input elimination replaces by a proxy.
#include "model/modelstore.h"

namespace tarn {

void ModelStore::register_ad_hoc_rules() {}

}  // namespace tarn

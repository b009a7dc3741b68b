// Makes the controller that fits a card type.
#pragma once

#include <boost/shared_ptr.hpp>

#include "card/files/Model.h"
#include "card/operations/Controller.h"

namespace KD {

class CDomain;
class CPlayer;

// The controller of the model's card type: 0 and 1 the first-generation
// controller, 2 the KD-770MX controller. No view; player and domain may be
// null. Empty for a null model.
boost::shared_ptr<AController> CreateController(CDomain* domain, CModel* model, CPlayer* player);
// The same by an explicit card type; empty for any type but 0, 1 and 2.
boost::shared_ptr<AController> CreateController(int cardType, CDomain* domain, CModel* model,
                                                CPlayer* player);

}  // namespace KD

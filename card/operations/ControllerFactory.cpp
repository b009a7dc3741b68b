/*
 * Picks the concrete controller for a card: the overload without a type reads it from the model's
 * descriptor and calls the switching one, which hands the new object to a shared pointer.
 */
#include "card/operations/ControllerFactory.h"

#include "card/operations/ControllerKd330.h"
#include "card/operations/ControllerKd770mx.h"

namespace KD {

boost::shared_ptr<AController> CreateController(int cardType, CDomain* domain, CModel* model,
                                                CPlayer* player) {
    if (!model)
        return boost::shared_ptr<AController>();
    switch (cardType) {
        case kCardKd770:
        case kCardKd330:
            // The constructors take player before domain, the reverse of this function's order.
            return boost::shared_ptr<AController>(new CControllerKd330(model, player, domain));
        case kCardKd770mx:
            return boost::shared_ptr<AController>(new CControllerKd770mx(model, player, domain));
        default:
            return boost::shared_ptr<AController>();
    }
}

boost::shared_ptr<AController> CreateController(CDomain* domain, CModel* model, CPlayer* player) {
    // The descriptor is read through model below, before the other overload's null check could
    // help.
    if (!model)
        return boost::shared_ptr<AController>();
    return CreateController(model->descriptor.GetType(), domain, model, player);
}

}  // namespace KD

#pragma once
// What a controller needs of a model factory: a new model for a model name,
// or null for a name it does not know. The caller owns the model and deletes
// it through its virtual destructor.
#include <string>

namespace NRV {
namespace API {

class Model;

class ModelFactory {
public:
    virtual ~ModelFactory() = default;
    virtual Model* create(const std::string& name) = 0;
};

}  // namespace API
}  // namespace NRV

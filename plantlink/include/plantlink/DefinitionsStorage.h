#pragma once
// The sensor definitions of one storage directory. A definition named
// <source>/<group>/<base> is the file <storage>/<source>/<group>/<base>.json;
// its "decoder" member names a script beside it. Cheap to make per use.
// The directory is a board path, mapped into the private root.
#include <plantlink/DefinitionSpec.h>

#include <set>
#include <string>

namespace NRV {
namespace SCADA {

class DefinitionsStorage {
public:
    static const std::string JSON_PROPERTIES_SECTION;  // "properties"
    static const std::string JSON_DECODER_SECTION;     // "decoder"

    explicit DefinitionsStorage(const std::string& directory);

    // Adds the names of every definition two levels below the directory.
    void findNames(std::set<std::string>* names) const;
    // True when the definition file is valid; fills `spec` when given.
    bool getSpec(const std::string& name, DefinitionSpec* spec, std::string* error) const;
    // Removes the definition file and its decoder when that lies inside
    // the storage; a decoder outside it is left alone.
    bool deleteOne(const std::string& name, std::string* error) const;
    // Empties the storage directory; always true.
    bool deleteAll() const;
    // Writes the definition (decoder member renamed to <base>-decoder) and
    // copies its decoder into the storage; true when it reads back valid.
    bool importSpec(const std::string& name, const DefinitionSpec spec, std::string* error) const;

private:
    std::string m_directory;
};

}  // namespace SCADA
}  // namespace NRV

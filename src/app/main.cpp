#include "app/startup.hpp"

int main(int argc, char** argv) {
    return quorv::app::run(quorv::app::parse_arguments(argc, argv));
}

// One reply of the server, token by token, read packet by packet as the tokens need them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "db/mssql/tokens.hpp"
#include "db/mssql/transport.hpp"

namespace quorv::db::mssql {

class ReplyStream {
  public:
    explicit ReplyStream(Transport& transport) : transport_(transport) {}

    // Starts reading the reply to the message just sent.
    void begin();
    // The next token, nothing at the end of the reply. `convert`: a row's values become cells.
    boost::asio::awaitable<Result<std::optional<Token>>> next(bool convert);

  private:
    Transport& transport_;
    TokenReader reader_;
    Bytes buf_;
    std::size_t pos_ = 0;
    bool last_packet_ = false;
};

}  // namespace quorv::db::mssql

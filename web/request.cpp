// The handler's view of a request, and form decoding with the body read it may need.
#include "web/body_source.hpp"
#include "web/form.hpp"
#include "web/request_head.hpp"
#include "web/web.hpp"

namespace web {
namespace {

base::Status read_error(internal::BodyRead read) {
  switch (read) {
    case internal::BodyRead::Complete:
      break;
    case internal::BodyRead::TooLarge:
      return base::Error{"http: POST too large"};
    case internal::BodyRead::ClientGone:
      return base::Error{"http: client went away"};
    case internal::BodyRead::Failed:
      return base::Error{"unexpected EOF"};
  }
  return base::Ok{};
}

}  // namespace

std::string_view Request::method() const {
  return head_->method;
}
std::string_view Request::path() const {
  return head_->path;
}
std::string_view Request::raw_query() const {
  return head_->raw_query;
}

boost::asio::awaitable<base::Status> Request::parse_form() {
  internal::FormState& form = *form_;
  if (form.parsed) {
    if (form.failed) co_return base::Error{form.error};
    co_return base::Ok{};
  }
  form.parsed = true;
  base::Status result = base::Ok{};
  // Only a POST body is decoded, and only when it is declared as a URL-encoded form; a missing
  // Content-Type counts as application/octet-stream.
  if (head_->method == "POST" && internal::is_urlencoded_form(head_->field("Content-Type"))) {
    const internal::BodyRead read = co_await body_->read_all(form.body, internal::kMaxFormBody);
    result = read_error(read);
    if (result.ok()) result = internal::decode_form(form.body, form.fields);
  }
  base::Status query = internal::decode_form(head_->raw_query, form.fields);
  if (result.ok() && !query.ok()) result = std::move(query);
  if (!result.ok()) {
    form.failed = true;
    form.error = result.error().text;
  }
  co_return result;
}

std::string_view Request::form_value(std::string_view name) const {
  for (const internal::FormField& field : form_->fields) {
    if (field.name == name) return field.value;
  }
  return {};
}

}  // namespace web

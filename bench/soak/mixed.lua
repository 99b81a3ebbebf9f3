-- wrk script of the soak run: GETs with one POST in every N requests (the second script
-- argument), over all the meal kinds of the demo site; every reply is checked. The first
-- script argument names a file of the menu texts (as rendered between "[[" and "]]") that
-- the warm-up POSTs stored, separated by NUL bytes; a reply that shows any other text counts
-- as wrong.

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

local known = {}
local bodies = {}
local get_request
local sent = 0
local post_every
replies, bad_status, malformed, unknown, posts = 0, 0, 0, 0, 0
sample = ""

function init(args)
  local file = assert(io.open(args[1], "rb"))
  local all = file:read("*a")
  file:close()
  post_every = tonumber(args[2])
  for text in string.gmatch(all, "([^%z]*)%z") do known[text] = true end
  for _, day in ipairs({"monday", "tuesday", "wednesday", "thursday", "friday"}) do
    for _, how in ipairs({"lunch", "vegetarian"}) do
      table.insert(bodies, "day=" .. day .. "&how=" .. how)
    end
  end
  get_request = wrk.format("GET", "/", {["Host"] = "localhost:4000"})
end

function request()
  sent = sent + 1
  if sent % post_every ~= 0 then return get_request end
  posts = posts + 1
  return wrk.format("POST", "/", {
    ["Host"] = "localhost:4000",
    ["Content-Type"] = "application/x-www-form-urlencoded",
  }, bodies[posts % #bodies + 1])
end

function response(status, headers, body)
  replies = replies + 1
  if status ~= 200 then
    bad_status = bad_status + 1
    return
  end
  local text = string.match(body, "%[%[(.-)%]%]")
  if text == nil or string.sub(body, -7) ~= "</html>" then
    malformed = malformed + 1
  elseif not known[text] then
    unknown = unknown + 1
    sample = text
  end
end

function done(summary, latency, requests)
  local total = {replies = 0, bad_status = 0, malformed = 0, unknown = 0, posts = 0}
  for _, thread in ipairs(threads) do
    for name, _ in pairs(total) do total[name] = total[name] + thread:get(name) end
    if thread:get("sample") ~= "" then io.write("unknown text: ", thread:get("sample"), "\n") end
  end
  io.write(string.format(
    "checked replies=%d posts_sent=%d wrong_status=%d malformed=%d unknown_text=%d\n",
    total.replies, total.posts, total.bad_status, total.malformed, total.unknown))
  io.write(string.format("latency p50=%.2fms p99=%.2fms max=%.2fms\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end

#pragma once

// Everything a program needs to talk to the service.
#include "Auth.h"
#include "Flickr.h"
#include "FlickrXml.h"
#include "Groups.h"
#include "MD5.h"
#include "MsMultiPartFormData.h"
#include "People.h"
#include "Photos.h"
#include "Photosets.h"
#include "Tags.h"

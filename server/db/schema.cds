// Entities of the online service. Each type carries its set's name (the framework
// names a plain type like its set), keys are in the order the client addresses them.
namespace quorvel;

// Stamped by the service on every write; clients never send them.
aspect audited {
  Ts_create   : Timestamp @odata.Type: 'Edm.DateTime' @cds.on.insert: $now;
  // The row's version: its ETag.
  Ts_modif    : Timestamp @odata.Type: 'Edm.DateTime' @cds.on.insert: $now  @cds.on.update: $now  @odata.etag;
  Created_by  : String(255) @cds.on.insert: $user;
  Modified_by : String(255) @cds.on.insert: $user @cds.on.update: $user;
}

entity Events : audited {
  key Event_ID   : UUID;
  EVT_NAME       : String(255);
  EVT_DATE       : String(255);
  EVT_DATA       : LargeString;
  location_ID    : UUID;
  FK_location_ID : UUID;
  EVENTNAME      : String(255);
  EVENTDATE      : String(255);
  EVENTTIME      : String(255);
  EVENTKIND      : String(255);
  EVENTHOST      : String(255);
  EVENTLOCATION  : String(255);
  EVENTADDRESS   : String(1000);
  EVENTNOTES     : LargeString;
  EVENTBUDGET_NAME : String(255);
  EVENTPLAN_NAME : String(255);
  EVT_DJ_PRICE   : String(255);
  EVT_PHO_PRICE  : String(255);
}

entity Guests : audited {
  key FK_event_ID   : UUID;
  key Person_ID     : UUID;
  FK_person_ID      : UUID;
  FK_guestgroup_ID  : UUID;
  FK_image_ID       : UUID;
  FK_role_ID        : String(255);
  Firstname         : String(255);
  SURNAME           : String(255);
  SECONDNAME        : String(255);
  SYMNAME           : String(255);
  SALUTATION        : String(255);
  Title             : String(255);
  TITLE2            : String(255);
  GENDER            : String(255);
  STREET            : String(255);
  ZIPCODE           : String(255);
  CITY              : String(255);
  COUNTRY           : String(255);
  PHONE             : String(255);
  Email             : String(255);
  LANGUAGE          : String(255);
  MENUE             : String(255);
  DRINK             : String(255);
  BIRTHDATE         : String(255);
  BTHDAT            : String(255);
  ARRIVAL           : String(255);
  ARRIVAL_TIME      : String(255);
  AGE               : String(255);
  FEE               : String(255);
  EVENTROLE         : String(255);
  Invited           : Boolean default false;
  Confirmed         : Boolean default false;
  Cancelled         : Boolean default false;
  Auth_role         : Integer default 0;
  Guest_data        : LargeString;
}

entity Guestgroups : audited {
  key FK_event_ID   : UUID;
  key Guestgroup_ID : UUID;
  FK_image_ID       : UUID;
  Groupname         : String(255);
  GROUPID           : String(255);
  EVENTROLE         : String(255);
  GROUPFEE          : String(255);
  INVITED           : Boolean default false;
  CONFIRMED         : Boolean default false;
  CANCELLED         : Boolean default false;
  Auth_role         : Integer default 0;
  Group_data        : LargeString;
}

entity Guestrelations : audited {
  key FK_event_ID       : UUID;
  key FK_guest_ID       : UUID;
  key FK_linkedguest_ID : UUID;
  Relation_type         : Integer default 0;
  TYPE                  : String(255);
  PREF                  : Integer default 0;
}

entity Tickets : audited {
  key FK_event_ID   : UUID;
  key FK_person_ID  : UUID;
  Ticket_code       : String(255);
  Ticket_number     : String(255);
  Ticket_comment    : String(1000);
  Ticket_mailcount  : Integer default 0;
  Ticket_printcount : Integer default 0;
  Ticket_scancount  : Integer default 0;
  Mail_mailcount    : Integer default 0;
  Ticket_selected     : Boolean default false;
  Ticket_selectedmail : Boolean default false;
  Ticket_printed      : Boolean default false;
  Ticket_mailed       : Boolean default false;
  Ticket_scanned      : Boolean default false;
  Mail_selected       : Boolean default false;
  Mail_mailed         : Boolean default false;
  Ticket_printtimestamp : DateTime @odata.Type: 'Edm.DateTime';
  Ticket_mailtimestamp  : DateTime @odata.Type: 'Edm.DateTime';
  Ticket_scantimestamp  : DateTime @odata.Type: 'Edm.DateTime';
  Mail_mailtimestamp    : DateTime @odata.Type: 'Edm.DateTime';
}

entity EventRoomlayouts : audited {
  key FK_event_ID      : UUID;
  key FK_location_ID   : UUID;
  key FK_roomlayout_ID : UUID;
  Layout_name          : String(255);
  Layout_data          : LargeString;
  Layout_printareas    : LargeString;
  Roomlayout_ID        : UUID;
  FK_room_ID           : UUID;
  room_ID              : UUID;
}

entity Roomobjects : audited {
  key FK_event_ID  : UUID;
  key FK_object_ID : UUID;
  FK_room_ID       : UUID;
  Object_data      : LargeString;
  seat_ID          : UUID;
  FK_role_ID       : String(255);
  SEATNUMBER       : String(255);
  Seat_auth        : Integer default 0;
}

entity Seatings : audited {
  key FK_event_ID  : UUID;
  key FK_seat_ID   : UUID;
  FK_person_ID     : UUID;
  FK_room_ID       : UUID;
  SeatID           : String(255);
  TableID          : String(255);
  SEATNUMBER       : String(255);
}

entity Seatinfos : audited {
  key FK_event_ID : UUID;
  key FK_seat_ID  : UUID;
  FK_person_ID    : UUID;
  Seat_auth       : Integer default 0;
  PREF            : String(255);
  SeatID          : String(255);
  TableID         : String(255);
}

entity Reports : audited {
  key FK_event_ID : UUID;
  key Report_ID   : UUID;
  TITLE           : String(255);
  Report_name     : String(255);
  Reporttemplate  : String(255);
  Report_data     : LargeString;
}

entity Roles : audited {
  key FK_event_ID : UUID;
  key Role_ID     : Integer;
  ROLENAME        : String(255);
  ROLEINFO        : LargeString;
  FK_image_id     : UUID;
  USAGE_GROUP     : Boolean default false;
  USAGE_GUEST     : Boolean default false;
  USAGE_HIDDEN    : Boolean default false;
  // The member roles' numbers, "|" between them: the role tree read back.
  MEMBER_ROLES    : LargeString;
}

entity Images : audited {
  key FK_event_ID : UUID;
  key Image_ID    : UUID;
  IMG_NAME        : String(255);
  IMG_FILENAME    : String(255);
  IMG_TYPE        : String(255);
  IMAGE           : LargeString;
  USAGE_GUEST     : Boolean default false;
  USAGE_GROUP     : Boolean default false;
  USAGE_HIDDEN    : Boolean default false;
}

// A user of the service and its rights. A row made without rights gets those of
// a new planner: every view and change of the default seat category, no
// administration.
entity Users : audited {
  key User_id         : String(255);
  User_name           : String(255);
  User_name2          : String(255);
  Role_name           : String(255) default 'qv_access';
  USER_GROUP          : String(255);
  Auth_seat_all       : Boolean default true;
  Auth_seat_a         : Boolean default false;
  Auth_seat_b         : Boolean default false;
  Auth_seat_c         : Boolean default false;
  Auth_seat_d         : Boolean default false;
  Auth_guest_modify   : Boolean default true;
  Auth_guest_view     : Boolean default true;
  Auth_room_modify    : Boolean default true;
  Auth_room_view      : Boolean default true;
  Auth_ticket_view    : Boolean default true;
  Auth_ticket_print   : Boolean default true;
  Auth_seating_view   : Boolean default true;
  Auth_seating_modify : Boolean default true;
  Auth_admin          : Boolean default false;
  Auth_report_modify  : Boolean default true;
  Auth_report         : Boolean default true;
}

// Every login the accounts file has brought in (as its User_id): its row in Users
// is made once only, so that an account an administrator removed stays removed.
// The service does not publish it.
entity SeededLogins {
  key User_id : String(255);
}

// The creates the service carried out under the id a program gave each (X-QV-Create-ID):
// a create sent again because its answer was lost is told it is stored and writes
// nothing, whatever became of the row since. Kept a limited time (see service.js).
// The service does not publish it.
entity AppliedCreates {
  key Create_ID : String(36);
  Login         : String(255);
  Entity_name   : String(255);
  Entity_key    : String(1000);
  Ts_create     : Timestamp;
}

// Per event and entity type, when a program run changed it last: the two newest runs'
// rows, all a poll needs (see the service).
entity Modiftrackers {
  key FK_event_ID : UUID;
  key Entity_name : String(255);
  key Session_ID  : String(255);
  Ts_modif        : Timestamp;
}

// The server-kept user settings: one row per setting of a context (user group).
entity Configs : audited {
  key Context     : String(255);
  key Entry       : String(255);
  key Section     : String(255);
  Value           : LargeString;
}

// Written by the service itself: a seat given to a guest ("INSERT") or taken from
// one ("REMOVE"), and a guest deleted ("DELETE"). Logid counts up per log.
entity SeatingLogs {
  key Logid       : Integer;
  FK_event_ID     : UUID;
  FK_seat_ID      : UUID;
  FK_person_ID    : UUID;
  Action          : String(20);
  Session_ID      : String(255);
  Ts_create       : DateTime @odata.Type: 'Edm.DateTime';
  Modified_by     : String(255);
}

entity GuestLogs {
  key Logid       : Integer;
  FK_event_ID     : UUID;
  FK_person_ID    : UUID;
  Action          : String(20);
  Firstname       : String(255);
  Lastname        : String(255);
  Session_ID      : String(255);
  Ts_create       : DateTime @odata.Type: 'Edm.DateTime';
  Modified_by     : String(255);
}

entity Cardformats : audited {
  key Cardformat_ID : UUID;
  Format_name       : String(255);
  Format_data       : LargeString;
}

entity Cardlayouts : audited {
  key Cardlayout_ID : UUID;
  FK_cardformat_ID  : UUID;
  Layout_name       : String(255);
  Layout_data       : LargeString;
}
